// Results of framework requests and the codes failure events carry in nParam1. 0x1000xxxx are
// framework-wide conditions, 0x1008xxxx conditions of the network, call, SIM and packet-data
// services, 0x1010xxxx of the SMS service.
#pragma once

#define ERR_SUCCESS                       0x00000000u
#define ERR_CFW_INVALID_PARAMETER         0x10000001u   // bad SIM index, NULL pointer, value out of range
#define ERR_CFW_QUEUE_FULL                0x10000002u   // 50 events wait to be delivered
#define ERR_CFW_NOT_EXIST_OPERATOR_ID     0x10000004u
#define ERR_CFW_NOT_EXIST_OPERATOR_NAME   0x10000006u
#define ERR_CFW_INVALID_COMMAND           0x10000007u   // configuration value out of its range
#define ERR_CFW_NOT_SUPPORT               0x10000008u
#define ERR_CFW_NO_FREE_CID               0x10000009u
#define ERR_CFW_WRITE_NV_FAILED           0x1000000Au
#define ERR_CFW_READ_NV_FAILED            0x1000000Bu
#define ERR_CFW_NO_CREATOR                0x1000000Cu   // no creator for a procedure the network starts
#define ERR_CFW_NOT_FOUND                 0x1000000Du   // procedure not in its list, unknown creator slot
#define ERR_CFW_NO_PROC_FOR_MSG           0x1000000Eu   // no call or packet-data procedure takes it
#define ERR_CFW_SMS_MT_BUSY               0x1000000Fu
#define ERR_CFW_NO_SINGLE_SMS_MO          0x10000010u
#define ERR_CFW_ALREADY_ON                0x10000011u
#define ERR_CFW_NO_FREE_UTI               0x10000012u
#define ERR_CFW_READY_QUEUE_EMPTY         0x10000013u
#define ERR_CFW_NO_NW_PROC                0x10000015u
#define ERR_CFW_NO_SIM_PROC               0x10000016u
#define ERR_CFW_NULL_HANDLE               0x10000017u
#define ERR_CFW_INVALID_HANDLE            0x10000019u
#define ERR_CFW_UTI_BUSY                  0x1000001Au
#define ERR_CFW_OTHER_SIM_HAS_CALL        0x1000001Fu
#define ERR_CFW_NO_CALL_IN_STATE          0x10000020u
#define ERR_CME_ALREADY_IN_STATE          0x10080004u
#define ERR_CME_NO_MEMORY                 0x10080015u
#define ERR_CME_NOT_POSSIBLE              0x1008001Fu   // registration not possible, selection aborted
#define ERR_CME_REGISTRATION_DENIED       0x10080021u
#define ERR_CME_GPRS_ATTACH_FAILED        0x10080065u   // packet attach or detach failed
#define ERR_CME_OPERATION_NOT_ALLOWED     0x10080101u
#define ERR_CFW_NOT_ENOUGH_MEMORY         16u           // a plain code of some operations
